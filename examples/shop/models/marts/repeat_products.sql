-- Products bought in more than one order.
select
    p.product_id,
    p.product_name,
    p.category,
    count(distinct i.order_id) as order_count,
    sum(i.quantity) as units_sold
from {{ ref('stg_order_items') }} as i
join {{ ref('stg_products') }} as p on p.product_id = i.product_id
group by p.product_id, p.product_name, p.category
having count(distinct i.order_id) > 1
