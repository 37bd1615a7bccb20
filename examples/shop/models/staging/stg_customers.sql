with source as (
    select * from {{ ref('raw_customers') }}
),

renamed as (
    select
        id as customer_id,
        first_name,
        last_name,
        first_name || ' ' || last_name as full_name,
        upper(country) as country_code,
        cast(signed_up_on as date) as signed_up_on
    from source
)

select * from renamed
